#include "core/Definitions.h"

void TDefinitionBuffers::FillMainWindowBuffers()
{
    const std::string edition = std::to_string(static_cast<unsigned>(EditionNumber));
    CaptionText = ApplicationTitle + " " + VersionText;
    WorkspaceKey = WorkspaceKeyPiece + edition;
    SettingsKey = SettingsKeyPiece + edition;
    SlaveFileKey = SlaveFileKeyPiece + edition;
}
