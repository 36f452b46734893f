// A HexChat plugin for scripts/bench_window.py: counts the messages HexChat prints in #flood
// and, when it prints the bench server's closing NOTICE "flood-end", sends the count back as a
// NOTICE to "marker". HexChat handles lines in order on one thread, so the count then is every
// flood line it has shown (a PING without a prefix never reaches a plugin's server hooks).
// Built by the bench script against the hexchat-dev header; not part of the project's build.
#include <hexchat-plugin.h>
#include <string.h>

static hexchat_plugin* ph;
static long shown;

static int on_message(char* word[], void* userdata)
{
    (void)word;
    (void)userdata;
    const char* channel = hexchat_get_info(ph, "channel");
    if (channel && strcmp(channel, "#flood") == 0)
        ++shown;
    return HEXCHAT_EAT_NONE;
}

static int on_notice(char* word[], void* userdata)
{
    (void)userdata;
    if (strcmp(word[2], "flood-end") == 0) {
        hexchat_commandf(ph, "quote NOTICE marker :count %ld", shown);
        shown = 0;
    }
    return HEXCHAT_EAT_NONE;
}

int hexchat_plugin_init(hexchat_plugin* handle, char** name, char** desc, char** version, char* arg)
{
    (void)arg;
    ph = handle;
    *name = "flood_count";
    *desc = "Counts #flood messages for the window benchmark";
    *version = "1";
    hexchat_hook_print(ph, "Channel Message", HEXCHAT_PRI_NORM, on_message, NULL);
    hexchat_hook_print(ph, "Channel Msg Hilight", HEXCHAT_PRI_NORM, on_message, NULL);
    hexchat_hook_print(ph, "Notice", HEXCHAT_PRI_NORM, on_notice, NULL);
    return 1;
}
