/* gdk-pixbuf's ANI loader as a whole process, beside `anitool check`: loads FILE and visits
 * STEPS steps of the animation, reading one byte of every row of each frame so that every
 * frame is decoded. usage: gdk_load_all FILE STEPS. Exit 3 when gdk-pixbuf refuses the file. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: gdk_load_all FILE STEPS\n");
        return 2;
    }
    const int steps = atoi(argv[2]);
    GError* error = NULL;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(argv[1], &error);
    if (animation == NULL) {
        fprintf(stderr, "gdk-pixbuf refuses %s: %s\n", argv[1], error ? error->message : "?");
        if (error) g_error_free(error);
        return 3;
    }
    unsigned sum = 0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal time = {0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    for (int step = 0; step < steps; ++step) {
        GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        if (frame == NULL) return 1;
        const guchar* pixels = gdk_pixbuf_read_pixels(frame);
        const int stride = gdk_pixbuf_get_rowstride(frame);
        for (int y = 0; y < gdk_pixbuf_get_height(frame); ++y) sum += pixels[(size_t)y * stride];
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        if (delay < 0) break;
        g_time_val_add(&time, (glong)delay * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    g_object_unref(animation);
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
