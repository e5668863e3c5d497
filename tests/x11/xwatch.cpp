// Watches what the X server does with the windows of every client and prints, one line each,
// what happens to the windows that get a WM_CLASS: mapped, first exposed, given input focus,
// unmapped, destroyed, asked for focus with SetInputFocus or with a _NET_ACTIVE_WINDOW
// request to the window manager. The tests run it beside kadrix, whose window lives for a
// few milliseconds only.
//
// The server itself hands over the requests and the delivered events (the RECORD
// extension), so nothing is missed however late this process gets to run: watching the
// windows as a client would lose a window gone before its class could be read.
//
// Lines: "<ms> <event> <window> class=<res_class> size=<w>x<h>[ extra] name=<WM_NAME>", ms
// by the server's clock from the first thing seen; "ready" once watching. Runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

struct TWatched {
    XID Owner = 0; // the id base of the client that made the window
    std::string Class;
    std::string Name;
    int Width = 0;
    int Height = 0;
    bool Mapped = false;
    bool Exposed = false;
    bool Focused = false;
    bool Gone = false;
};

std::map<Window, TWatched> windows;
Atom activeWindowAtom = None;
bool timeStarted = false;
Time firstTime = 0;
Time now = 0;

uint32_t Card32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t Card16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void Report(const char* event, Window window, const TWatched& watched, const std::string& extra = "")
{
    if (watched.Class.empty()) {
        return;
    }
    std::printf("%lu %s 0x%lx class=%s size=%dx%d%s name=%s\n", static_cast<unsigned long>(now - firstTime), event,
                window, watched.Class.c_str(), watched.Width, watched.Height, extra.c_str(), watched.Name.c_str());
    std::fflush(stdout);
}

TWatched* Find(Window window)
{
    auto found = windows.find(window);
    return found != windows.end() && !found->second.Gone ? &found->second : nullptr;
}

void Gone(Window window, TWatched& watched)
{
    if (!watched.Gone) {
        watched.Gone = true;
        Report("destroy", window, watched);
    }
}

// A request as the client sent it. With BIG-REQUESTS the length field is 0 and a 4-byte
// length follows it, moving the rest along.
void Request(XID client, const unsigned char* data, size_t size)
{
    if (size < 8) {
        return;
    }
    const size_t shift = Card16(data + 2) == 0 ? 4 : 0;
    const unsigned char* body = data + shift; // body[4] is the request's first field after the length
    size -= shift;
    const Window window = Card32(body + 4);
    switch (data[0]) {
    case 1: // CreateWindow
        if (size >= 20) {
            TWatched& watched = windows[window];
            watched = TWatched{};
            watched.Owner = client;
            watched.Width = Card16(body + 16);
            watched.Height = Card16(body + 18);
        }
        break;
    case 4: // DestroyWindow
        if (TWatched* watched = Find(window)) {
            Gone(window, *watched);
        }
        break;
    case 18: // ChangeProperty
        if (TWatched* watched = Find(window); watched != nullptr && size >= 24 && body[16] == 8) {
            const Atom property = Card32(body + 8);
            const size_t length = std::min<size_t>(Card32(body + 20), size - 24);
            const std::string value(reinterpret_cast<const char*>(body + 24), length);
            if (property == XA_WM_CLASS) {
                // res_name, then res_class, each ended by a zero byte.
                const size_t end = value.find('\0');
                watched->Class = end == std::string::npos ? "" : value.substr(end + 1, value.find('\0', end + 1) - end - 1);
            } else if (property == XA_WM_NAME) {
                watched->Name = value;
            }
        }
        break;
    case 25: // SendEvent
        if (size >= 44 && (body[12] & 0x7F) == ClientMessage && Card32(body + 20) == activeWindowAtom) {
            const Window target = Card32(body + 16);
            if (TWatched* watched = Find(target)) {
                Report("activate-request", target, *watched, " source=" + std::to_string(Card32(body + 24)));
            }
        }
        break;
    case 42: // SetInputFocus
        if (TWatched* watched = Find(window)) {
            Report("set-focus", window, *watched, watched->Owner == client ? " by=self" : " by=other");
        }
        break;
    default:
        break;
    }
}

// An event as the server delivered it to some client; the same event may reach several.
void Event(const unsigned char* data, size_t size)
{
    if (size < 32) {
        return;
    }
    switch (data[0] & 0x7F) {
    case FocusIn:
        // As kadrix counts it: focus that follows the pointer is no activation.
        if (TWatched* watched = Find(Card32(data + 4)); watched != nullptr && !watched->Focused && data[1] != NotifyPointer) {
            watched->Focused = true;
            Report("focus", Card32(data + 4), *watched, " detail=" + std::to_string(data[1]));
        }
        break;
    case Expose:
        if (TWatched* watched = Find(Card32(data + 4)); watched != nullptr && !watched->Exposed) {
            watched->Exposed = true;
            Report("expose", Card32(data + 4), *watched);
        }
        break;
    case MapNotify:
        if (TWatched* watched = Find(Card32(data + 8)); watched != nullptr && !watched->Mapped) {
            watched->Mapped = true;
            Report("map", Card32(data + 8), *watched);
        }
        break;
    case UnmapNotify:
        if (TWatched* watched = Find(Card32(data + 8)); watched != nullptr && watched->Mapped) {
            watched->Mapped = false;
            Report("unmap", Card32(data + 8), *watched);
        }
        break;
    case DestroyNotify:
        if (TWatched* watched = Find(Card32(data + 8))) {
            Gone(Card32(data + 8), *watched);
        }
        break;
    case ConfigureNotify:
        if (TWatched* watched = Find(Card32(data + 8))) {
            watched->Width = Card16(data + 20);
            watched->Height = Card16(data + 22);
        }
        break;
    default:
        break;
    }
}

void Intercepted(XPointer, XRecordInterceptData* data)
{
    if (data->category == XRecordFromServer || data->category == XRecordFromClient) {
        now = data->server_time;
        if (!timeStarted) {
            timeStarted = true;
            firstTime = now;
        }
    }
    const size_t size = data->data_len * 4;
    switch (data->category) {
    case XRecordStartOfData:
        std::printf("ready\n");
        std::fflush(stdout);
        break;
    case XRecordFromClient:
        Request(data->id_base, data->data, size);
        break;
    case XRecordFromServer:
        Event(data->data, size);
        break;
    case XRecordClientDied:
        // The server destroys a client's windows when it goes.
        for (auto& [window, watched] : windows) {
            if (watched.Owner == data->id_base && !watched.Gone) {
                Gone(window, watched);
            }
        }
        break;
    default:
        break;
    }
    XRecordFreeData(data);
}

XRecordRange* Range(unsigned char firstRequest, unsigned char lastRequest, unsigned char firstEvent = 0,
                    unsigned char lastEvent = 0)
{
    XRecordRange* range = XRecordAllocRange();
    range->core_requests = {firstRequest, lastRequest};
    range->delivered_events = {firstEvent, lastEvent};
    return range;
}

} // namespace

int main()
{
    // One connection asks, the other carries the recorded data.
    Display* control = XOpenDisplay(nullptr);
    Display* data = XOpenDisplay(nullptr);
    int major = 0;
    int minor = 0;
    if (control == nullptr || data == nullptr || !XRecordQueryVersion(control, &major, &minor)) {
        std::fprintf(stderr, "xwatch: cannot open the display, or it has no RECORD extension\n");
        return 2;
    }
    activeWindowAtom = XInternAtom(control, "_NET_ACTIVE_WINDOW", False);

    XRecordRange* ranges[] = {
        Range(1, 1, FocusIn, FocusIn), // CreateWindow
        Range(4, 4, Expose, Expose),   // DestroyWindow
        Range(18, 18, DestroyNotify, MapNotify), // ChangeProperty; Destroy-, Unmap-, MapNotify
        Range(25, 25, ConfigureNotify, ConfigureNotify), // SendEvent
        Range(42, 42),                                  // SetInputFocus
    };
    ranges[0]->client_died = True;
    XRecordClientSpec clients = XRecordAllClients;
    const XRecordContext context =
        XRecordCreateContext(control, XRecordFromServerTime | XRecordFromClientTime, &clients, 1, ranges,
                             static_cast<int>(sizeof ranges / sizeof ranges[0]));
    for (XRecordRange* range : ranges) {
        XFree(range);
    }
    if (context == 0) {
        std::fprintf(stderr, "xwatch: cannot record\n");
        return 2;
    }
    XSync(control, False);
    // Returns only when the context is disabled, which nothing does.
    XRecordEnableContext(data, context, Intercepted, nullptr);
    return 0;
}
