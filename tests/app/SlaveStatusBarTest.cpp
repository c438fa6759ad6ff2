// The slave window's status bar: the address panel shows the widest address
// whole in the font the window takes from the area it is placed in, the other
// panels keep their widths and follow one another without overlapping; and a
// picture of the bar.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMdiArea>
#include <ostream>
#include <string>

#include "SlaveTestSupport.h"
#include "platform/WidgetPicture.h"
#include "support/Wait.h"

using slavetest::OpenSlave;
using slavetest::TestServices;

namespace {

struct StatusBarCase {
    const char* name;
    std::uint32_t address;
    int pointSize;  // of the MDI area's font, which the window takes; 0 keeps it
};

void PrintTo(const StatusBarCase& c, std::ostream* os) { *os << c.name; }

class SlaveStatusBarTest : public ::testing::TestWithParam<StatusBarCase> {
protected:
    SlaveStatusBarTest() { area.resize(1200, 400); }

    QLabel* Panel(TMDIChild* child, int i)
    {
        return child->findChild<QLabel*>(QString("StatusPanel%1").arg(i));
    }

    TestServices services{false};
    QMdiArea area;
};

TEST_P(SlaveStatusBarTest, AddressPanelShowsTheWholeAddress)
{
    const StatusBarCase& c = GetParam();
    if (c.pointSize > 0) {
        QFont font = area.font();
        font.setPointSize(c.pointSize);
        area.setFont(font);
    }
    area.show();
    TMDIChild* child = OpenSlave(services, area, 1, 0, c.address);
    ASSERT_EQ(child->Poller.SlaveAddress, c.address);
    const std::string text = std::to_string(c.address);
    EXPECT_EQ(child->StatusPanelText(2), text);

    QLabel* address = Panel(child, 2);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text().toStdString(), text);
    if (c.pointSize > 0) {
        EXPECT_EQ(address->font().pointSize(), c.pointSize);
    }
    const int needed = QFontMetrics(address->font()).horizontalAdvance(address->text());
    EXPECT_GE(address->contentsRect().width() - address->indent(), needed)
        << "panel " << address->width() << " px, text " << needed << " px";
    // The widest address fits too, whatever address the window has now.
    EXPECT_GE(address->contentsRect().width() - address->indent(),
              QFontMetrics(address->font()).horizontalAdvance("888"));

    // The address panel is never narrower than its own width; each panel
    // follows the one before it on its row; every one up to the connection state shows
    // its text whole ("Disconnected" too) inside the window.
    EXPECT_GE(address->width(), 20);
    // (A font too large for one row puts the rest on the next.)
    int x = 0, y = -1;
    for (int i = 0; i < 6; ++i) {
        QLabel* panel = Panel(child, i);
        ASSERT_NE(panel, nullptr) << i;
        if (i > 0 && panel->x() == 0)
            EXPECT_GT(panel->y(), y) << i;
        else
            EXPECT_EQ(panel->x(), x) << i;
        x = panel->x() + panel->width() + 2;
        y = panel->y();
        if (i == 5) break;
        EXPECT_LE(panel->x() + panel->width(), child->width()) << i;
        EXPECT_GE(panel->contentsRect().width() - std::max(panel->indent(), 0),
                  QFontMetrics(panel->font()).horizontalAdvance(i == 4 ? QString("Disconnected") : panel->text()))
            << i << " '" << panel->text().toStdString() << "'";
    }
    QWidget* bar = child->findChild<QWidget*>("StatusBar");
    ASSERT_NE(bar, nullptr);
    const QImage picture = platform::WidgetPicture(*bar);
    ASSERT_FALSE(picture.isNull());
    const std::string path = testsupport::ArtefactDirectory() + "/slave_status_bar_" + c.name + ".png";
    EXPECT_TRUE(picture.save(QString::fromStdString(path))) << path;
}

INSTANTIATE_TEST_SUITE_P(StatusBar, SlaveStatusBarTest,
                         ::testing::Values(StatusBarCase{"Address120", 120, 0}, StatusBarCase{"Address127", 127, 0},
                                           StatusBarCase{"Address127InALargerFont", 127, 14}),
                         [](const ::testing::TestParamInfo<StatusBarCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
