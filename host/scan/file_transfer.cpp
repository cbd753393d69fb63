/*
 * Receives an image by TWAIN file transfer: the source is told a path and format, writes the file,
 * and the file is then read back into an Image. The source's word is not enough for success; the
 * file's type and its size in pixels must agree with what was negotiated and announced. The
 * session moves to state 7 once the source answers done or cancel, since the transfer must then
 * still be ended.
 */
#include "scan/transfers.h"

#include "scan/names.h"
#include "scan/tiff_reader.h"

#include <filesystem>

namespace scan {

TW_UINT16 setUpFile(Session& session, const std::string& path, TW_UINT16 format, std::string& error)
{
    if (!twainapp::fitsFileName(path)) {
        error = "the file name for the source is longer than 255 characters: " + path;
        return TWRC_FAILURE;
    }
    const TW_UINT16 rc = twainapp::setUpFileTransfer(session, path, format);
    if (rc != TWRC_SUCCESS)
        error = "DAT_SETUPFILEXFER " + nameOr(valueNames(ICAP_IMAGEFILEFORMAT), format) + " \"" + path +
                "\" refused: " + session.sourceFailure(rc);
    return rc;
}

TW_UINT16 transferFile(Session& session, const TransferContext& context, const std::string& path,
                       TW_UINT16 format, Image& image, std::string& detail, std::string& error)
{
    TW_UINT16 rc = setUpFile(session, path, format, error);
    if (rc != TWRC_SUCCESS)
        return TWRC_FAILURE;
    // An old file of that name must not pass for the new one.
    std::error_code ec;
    // Done only after the source accepted the setup, so a refused name leaves the old file in
    // place. An error here is ignored, as usually there is nothing to remove.
    std::filesystem::remove(path, ec);

    rc = twainapp::transferFile(session);
    if (rc == TWRC_CANCEL) {
        session.state = 7;
        return rc;
    }
    if (rc != TWRC_XFERDONE) {
        error = "DAT_IMAGEFILEXFER failed: " + session.sourceFailure(rc);
        return TWRC_FAILURE;
    }
    session.state = 7;

    const FREE_IMAGE_FORMAT expected = format == TWFF_TIFF ? FIF_TIFF : FIF_BMP;
    // The type is taken from the file's content. A missing file comes back as unknown and so fails
    // the same test; the message tells the two cases apart.
    const FREE_IMAGE_FORMAT found = FreeImage_GetFileType(path.c_str(), 0);
    if (found != expected) {
        error = "the source reported TWRC_XFERDONE, but " + path +
                (std::filesystem::exists(path, ec) ? " is not a readable " : " was not written as a ") +
                nameOr(valueNames(ICAP_IMAGEFILEFORMAT), format) + " file";
        return TWRC_FAILURE;
    }
    std::string why;
    // The plain TIFF reader goes first; if it returns nothing, FreeImage tries the same file, and
    // the reason in why is dropped.
    image.reset(found == FIF_TIFF ? readPlainTiff(path, why) : nullptr);
    if (!image)
        image.reset(FreeImage_Load(found, path.c_str(), 0));
    if (!image) {
        error = "FreeImage cannot read the file the source wrote: " + path;
        return TWRC_FAILURE;
    }
    const auto width = static_cast<TW_INT32>(FreeImage_GetWidth(image.get()));
    const auto length = static_cast<TW_INT32>(FreeImage_GetHeight(image.get()));
    // A length of zero or less means the source did not know it beforehand, so only the width is
    // compared.
    if (width != context.info.ImageWidth || (context.info.ImageLength > 0 && length != context.info.ImageLength)) {
        error = path + " is " + std::to_string(width) + " x " + std::to_string(length) + " but DAT_IMAGEINFO said " +
                std::to_string(context.info.ImageWidth) + " x " + std::to_string(context.info.ImageLength);
        return TWRC_FAILURE;
    }
    detail = nameOr(valueNames(ICAP_IMAGEFILEFORMAT), format) + " file " + path + ", " +
             std::to_string(std::filesystem::file_size(path, ec)) + " bytes";
    return TWRC_XFERDONE;
}

} // namespace scan
