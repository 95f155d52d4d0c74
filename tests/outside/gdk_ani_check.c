/* Loads an ANI file with gdk-pixbuf's animation loader, an outside reader, and dumps the frames it
 * shows: usage gdk_ani_check FILE STEPS OUTDIR. Walks STEPS steps of the animation from its start
 * and writes each step's frame as OUTDIR/step-N.rgba (8-bit RGBA, top row first); prints one
 * line per step, "step N DELAY_MS WIDTH HEIGHT". Exit 0 when the file loads, 3 when gdk-pixbuf
 * refuses it, 2 for a usage error. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int dump_frame(GdkPixbuf* pixbuf, const char* path) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const gboolean alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    FILE* out = fopen(path, "wb");
    if (out == NULL) return 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + (size_t)y * stride + (size_t)x * channels;
            const guchar rgba[4] = {p[0], p[1], p[2], alpha ? p[3] : 255};
            fwrite(rgba, 1, 4, out);
        }
    }
    return fclose(out) == 0;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gdk_ani_check FILE STEPS OUTDIR\n");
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
    /* The iterator's interface takes GTimeVal, which GLib marks deprecated. */
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal time = {0, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    for (int step = 0; step < steps; ++step) {
        GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        char path[4096];
        snprintf(path, sizeof path, "%s/step-%d.rgba", argv[3], step + 1);
        if (frame == NULL || !dump_frame(frame, path)) {
            fprintf(stderr, "cannot dump step %d\n", step + 1);
            return 1;
        }
        printf("step %d %d %d %d\n", step + 1, delay, gdk_pixbuf_get_width(frame),
               gdk_pixbuf_get_height(frame));
        if (delay < 0) break; /* a still image: there is no next step */
        g_time_val_add(&time, (glong)delay * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    g_object_unref(animation);
    return 0;
}
