#include "presentation/sound_player.h"

#include "platform/program_data.h"
#include "settings/settings.h"

#include <QDir>
#include <QFileInfo>

#include <string_view>

namespace tavlo {

// The default setting plays the built-in sound because it is installed under that name.
static_assert(std::u16string_view(DefaultSoundFile) == std::u16string_view(BuiltInSoundFile));

QString builtInSoundPath()
{
    return paths::programDataFile(QString::fromUtf16(BuiltInSoundFile));
}

QString soundFilePath(const QString& setting)
{
    if (setting.isEmpty()) {
        return {};
    }
    if (QDir::isAbsolutePath(setting)) {
        const QFileInfo info(setting);
        return info.isFile() && info.isReadable() ? setting : QString();
    }
    return paths::programDataFile(setting);
}

} // namespace tavlo
