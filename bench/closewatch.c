/*
 * Stamps each file the moment the kernel reports it closed after writing, or given its name
 * (made by link or rename: kadrix writes its picture unnamed and names it once it is whole),
 * in the folders given: "<seconds since the epoch, to the microsecond> <path>" lines appended
 * to OUT. A file's last stamp is when it was there, whole, under its name.
 * A watcher of its own rather than inotifywait feeding a shell loop: that pipeline wakes
 * two processes per event and, on two cores, takes time from the very tool being timed.
 *
 * Usage: closewatch OUT DIR...   ("Watches established" on stderr once ready)
 */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: closewatch OUT DIR...\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "a");
    const int fd = inotify_init();
    if (out == NULL || fd < 0) {
        perror("closewatch");
        return 1;
    }
    const int folders = argc - 2;
    int* watches = calloc((size_t)folders, sizeof *watches);
    for (int i = 0; i < folders; ++i) {
        watches[i] = inotify_add_watch(fd, argv[i + 2], IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO);
        if (watches[i] < 0) {
            perror(argv[i + 2]);
            return 1;
        }
    }
    fprintf(stderr, "Watches established.\n");

    char buffer[64 * (sizeof(struct inotify_event) + NAME_MAX + 1)];
    for (;;) {
        const ssize_t length = read(fd, buffer, sizeof buffer);
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (length <= 0) {
            return 1;
        }
        for (char* p = buffer; p < buffer + length;) {
            const struct inotify_event* event = (const struct inotify_event*)p;
            for (int i = 0; i < folders; ++i) {
                if (watches[i] == event->wd && event->len > 0) {
                    fprintf(out, "%lld.%06ld %s/%s\n", (long long)now.tv_sec, now.tv_nsec / 1000, argv[i + 2],
                            event->name);
                }
            }
            p += sizeof(struct inotify_event) + event->len;
        }
        fflush(out);
    }
}
