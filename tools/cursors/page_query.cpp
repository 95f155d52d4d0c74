// The information query on one page: a stream of its own, the tool's load options.
#include "tools/cursors/page_query.h"

#include "codec/codec.h"
#include "tools/cursors/codec_options.h"
#include "tools/files/file_access.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

// Asks the codec about one page through a read-only stream opened for that question alone. A
// failed open returns early with nResult still 0, so callers have to test bOpened before they look
// at the result. PickImage ORs its bit into Flags, which means it must run after Flags has been
// assigned; an assignment made later would drop the image choice.
void PickImage(LOADFILEOPTION& option, int32_t nImage) {
    if (nImage == 1) return;
    option.Flags |= LOAD_OPTION_IMAGE;
    option.ImageNumber = nImage;
}

InfoOutcome QueryInfo(const std::string& path, int32_t nPage, int32_t nImage) {
    InfoOutcome outcome;
    outcome.nPageAsked = nPage;
    FileRedirects redirects;
    OpenStream stream(redirects, path, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    if (!stream) {
        outcome.openError = DescribeOpenFailure(path, false);
        return outcome;
    }
    outcome.bOpened = true;
    LOADFILEOPTION loadOption;
    loadOption.PageNumber = nPage;
    loadOption.Flags = LoadOptionFlags();
    PickImage(loadOption, nImage);
    INFODISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = stream.get();
    dispatch.pInfo = &outcome.info;
    dispatch.pLoadFileOption = &loadOption;
    Codec codec;
    outcome.nResult = codec.fltInfo(&dispatch);
    return outcome;
}

}  // namespace anitool
