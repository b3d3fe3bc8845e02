#include "ui/munit.h"
#include "ui_munit.h"

void TmForm::SetupFirmwareGroup()
{
}
