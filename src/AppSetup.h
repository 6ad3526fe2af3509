#pragma once

// Process set-up of the desktop application shared by main and the interface tests.

// Registers the images and style resources compiled into the interface library.
void InitGuiResources();
// The style sheets ask for "微软雅黑", which Linux lacks: map it to a CJK family from Debian so every Chinese
// text has glyphs.
void InstallFontFallbacks();
// The interface is Chinese whatever the system's language: Qt's own texts (Yes/No of message boxes, dialog
// buttons) come from Debian's Chinese Qt translations when they are installed.
void InstallChineseTranslations();
