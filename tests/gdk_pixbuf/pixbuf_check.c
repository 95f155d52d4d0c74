/* Drives an ANI loader through gdk-pixbuf's public API only, as a GTK program does; which
 * loader answers is the loaders cache's choice (GDK_PIXBUF_MODULE_FILE). Usage:
 *   pixbuf_check anim FILE STEPS OUTDIR        gdk_pixbuf_animation_new_from_file
 *   pixbuf_check feed FILE CHUNK STEPS SIDE OUTDIR
 *                                              a GdkPixbufLoader fed CHUNK bytes at a time,
 *                                              asked for SIDE x SIDE (0: its own size)
 *   pixbuf_check still FILE OUT                gdk_pixbuf_new_from_file
 *   pixbuf_check size FILE SIDE OUT            gdk_pixbuf_new_from_file_at_size(SIDE, SIDE)
 *   pixbuf_check at FILE MS [MS ...]            the iterator advanced to each time MS (ms from
 *                                              its start, any order), printing "at MS DELAY
 *                                              HASH" (HASH: FNV-1a of the frame's RGBA bytes)
 *   pixbuf_check cuts FILE EVERY               the file cut after every EVERY bytes, each cut
 *                                              fed whole to the "ani" loader
 * anim and feed walk STEPS steps of the animation with explicit times, each waited for as long
 * as the iterator's delay says, and write step N's frame as OUTDIR/step-N.rgba (8-bit RGBA, top
 * row first), printing "step N DELAY WIDTH HEIGHT XHOT YHOT" (- for a hotspot not given); still
 * and size print "image WIDTH HEIGHT XHOT YHOT" and write OUT. A refused file prints
 * "error CODE MESSAGE" and exits 3; an error outside gdk-pixbuf's domain, or one without a
 * message, exits 1; usage errors exit 2. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int dump(GdkPixbuf* pixbuf, const char* path) {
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

static const char* option_or_dash(GdkPixbuf* pixbuf, const char* key) {
    const char* value = gdk_pixbuf_get_option(pixbuf, key);
    return value != NULL ? value : "-";
}

/* The exit status for a refusal: 3 for one in gdk-pixbuf's terms, 1 otherwise. */
static int refused(GError* error) {
    if (error == NULL) {
        printf("error - (no error given)\n");
        return 1;
    }
    const int ours = error->domain == GDK_PIXBUF_ERROR && error->message[0] != '\0';
    printf("error %d %s\n", error->code, error->message);
    g_error_free(error);
    return ours ? 3 : 1;
}

/* FNV-1a over the frame's pixels as dump() writes them. */
static unsigned long long frame_hash(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const gboolean alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    unsigned long long hash = 14695981039346656037ULL;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + (size_t)y * stride + (size_t)x * channels;
            const guchar rgba[4] = {p[0], p[1], p[2], alpha ? p[3] : 255};
            for (int k = 0; k < 4; ++k) hash = (hash ^ rgba[k]) * 1099511628211ULL;
        }
    }
    return hash;
}

static int at_times(const char* file, int count, char** times) {
    GError* error = NULL;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(file, &error);
    if (animation == NULL) return refused(error);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    const GTimeVal start = {1000, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &start);
    for (int i = 0; i < count; ++i) {
        GTimeVal time = start;
        g_time_val_add(&time, (glong)atol(times[i]) * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
        printf("at %s %d %llu\n", times[i], gdk_pixbuf_animation_iter_get_delay_time(iter),
               frame_hash(gdk_pixbuf_animation_iter_get_pixbuf(iter)));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    g_object_unref(animation);
    return 0;
}

static int walk(GdkPixbufAnimation* animation, int steps, const char* outdir) {
    /* The iterator's interface takes GTimeVal, which GLib marks deprecated. */
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal time = {1000, 0};
    GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
    for (int step = 0; step < steps; ++step) {
        GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(iter);
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        char path[4096];
        snprintf(path, sizeof path, "%s/step-%d.rgba", outdir, step + 1);
        if (frame == NULL || !dump(frame, path)) {
            fprintf(stderr, "cannot dump step %d\n", step + 1);
            g_object_unref(iter);
            return 1;
        }
        printf("step %d %d %d %d %s %s\n", step + 1, delay, gdk_pixbuf_get_width(frame),
               gdk_pixbuf_get_height(frame), option_or_dash(frame, "x_hot"),
               option_or_dash(frame, "y_hot"));
        if (delay < 0) break; /* a still image: there is no next step */
        g_time_val_add(&time, (glong)delay * 1000);
        gdk_pixbuf_animation_iter_advance(iter, &time);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(iter);
    return 0;
}

static int image(GdkPixbuf* pixbuf, GError* error, const char* out) {
    if (pixbuf == NULL) return refused(error);
    printf("image %d %d %s %s\n", gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
           option_or_dash(pixbuf, "x_hot"), option_or_dash(pixbuf, "y_hot"));
    const int ok = dump(pixbuf, out);
    g_object_unref(pixbuf);
    return ok ? 0 : 1;
}

static int feed(const char* file, size_t chunk, int steps, int side, const char* outdir) {
    gchar* bytes = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(file, &bytes, &size, &error)) return refused(error);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (side > 0) gdk_pixbuf_loader_set_size(loader, side, side);
    gboolean ok = TRUE;
    for (gsize at = 0; at < size && ok; at += chunk) {
        const gsize piece = size - at < chunk ? size - at : chunk;
        ok = gdk_pixbuf_loader_write(loader, (const guchar*)bytes + at, piece, &error);
    }
    /* Closed whatever happened, so that the loader lets go of its state. */
    ok = gdk_pixbuf_loader_close(loader, ok ? &error : NULL) && ok;
    g_free(bytes);
    GdkPixbufAnimation* animation = ok ? gdk_pixbuf_loader_get_animation(loader) : NULL;
    int status = animation != NULL ? walk(animation, steps, outdir) : refused(error);
    g_object_unref(loader);
    return status;
}

static int cuts(const char* file, size_t every) {
    gchar* bytes = NULL;
    gsize size = 0;
    GError* error = NULL;
    if (!g_file_get_contents(file, &bytes, &size, &error)) return refused(error);
    int loaded = 0;
    int refusals = 0;
    int status = 0;
    for (gsize cut = 0; cut < size; cut += every) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ani", &error);
        if (loader == NULL) {
            g_free(bytes);
            return refused(error);
        }
        gboolean ok =
            cut == 0 || gdk_pixbuf_loader_write(loader, (const guchar*)bytes, cut, &error);
        ok = gdk_pixbuf_loader_close(loader, ok ? &error : NULL) && ok;
        if (ok && gdk_pixbuf_loader_get_animation(loader) != NULL) {
            ++loaded;
        } else if (error != NULL && error->domain == GDK_PIXBUF_ERROR && error->message[0]) {
            ++refusals;
        } else {
            printf("cut %lu: %s\n", (unsigned long)cut,
                   error != NULL ? error->message : "neither an animation nor an error");
            status = 1;
        }
        g_clear_error(&error);
        g_object_unref(loader);
    }
    g_free(bytes);
    printf("cuts %d loaded %d refused %d\n", loaded + refusals, loaded, refusals);
    return status;
}

int main(int argc, char** argv) {
    GError* error = NULL;
    if (argc == 5 && strcmp(argv[1], "anim") == 0) {
        GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(argv[2], &error);
        if (animation == NULL) return refused(error);
        const int status = walk(animation, atoi(argv[3]), argv[4]);
        g_object_unref(animation);
        return status;
    }
    if (argc == 7 && strcmp(argv[1], "feed") == 0 && atoi(argv[3]) > 0) {
        return feed(argv[2], (size_t)atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), argv[6]);
    }
    if (argc == 4 && strcmp(argv[1], "still") == 0) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(argv[2], &error);
        return image(pixbuf, error, argv[3]);
    }
    if (argc == 5 && strcmp(argv[1], "size") == 0) {
        const int side = atoi(argv[3]);
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(argv[2], side, side, &error);
        return image(pixbuf, error, argv[4]);
    }
    if (argc >= 4 && strcmp(argv[1], "at") == 0) return at_times(argv[2], argc - 3, argv + 3);
    if (argc == 4 && strcmp(argv[1], "cuts") == 0 && atoi(argv[3]) > 0) {
        return cuts(argv[2], (size_t)atoi(argv[3]));
    }
    fprintf(stderr, "usage: see the head of pixbuf_check.c\n");
    return 2;
}
