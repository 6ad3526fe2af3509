// A media module left from another version of vistrel, in the place of either module: the program must refuse it
// before asking it for anything, so it has nothing else to give.
extern "C" __attribute__((visibility("default"))) const char* vistrel_cli_thumbnails_version()
{
    return "0.0.0/1";
}

extern "C" __attribute__((visibility("default"))) const char* vistrel_cli_mp4_version()
{
    return "0.0.0/1";
}
