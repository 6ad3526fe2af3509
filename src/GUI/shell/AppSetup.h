#pragma once

// Process set-up of the desktop application shared by main and the interface tests.

// Registers the images, style resources and translations compiled into the interface library.
void InitGuiResources();
// The style sheets ask for "微软雅黑", which Linux lacks: map it to a CJK family from Debian so every Chinese
// text has glyphs.
void InstallFontFallbacks();