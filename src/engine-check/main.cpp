// Links every object of the engine and nothing above it: an engine source that reaches a media or widget class
// leaves a symbol no library here defines, and this program does not link.
#include "Global.h"

int main()
{
    return g_iVideoType.load() > 0 ? 0 : 1;
}
