// Qt's own texts in Chinese: standard buttons, file and folder dialogs, the browser's menus.
#pragma once

class QCoreApplication;

// Installs Qt's simplified Chinese translations (Debian's qt6-translations-l10n) into `app`.
// False when they are not installed; Qt's own texts then stay in English.
bool installQtChineseTranslations(QCoreApplication& app);
