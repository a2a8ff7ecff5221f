#include "frontend/settings_notice.h"

#include "platform/language.h"

namespace trelvik {

std::string UnreadableSettingsMessage(std::string_view error)
{
    return FillText(Tr("设置文件无法读取，使用默认设置：\n%1"), {error});
}

} // namespace trelvik
