/*
 * Fills in the identity an application presents to the DSM, from fixed version and protocol values
 * and the caller's names.
 */
#include "app/identity.h"

#include <cstring>

namespace twainapp {

void setText(char* field, std::size_t size, const char* text)
{
    std::memset(field, 0, size);
    // The last byte stays zero as terminator: a field of 34 keeps at most 33 characters. `size`
    // must be at least 1.
    std::strncpy(field, text, size - 1);
}

TW_IDENTITY applicationIdentity(const ApplicationNames& names)
{
    TW_IDENTITY app{};
    app.Version.MajorNum = 1;
    app.Version.MinorNum = 0;
    app.Version.Language = TWLG_ENGLISH;
    app.Version.Country = TWCY_USA;
    setText(app.Version.Info, sizeof app.Version.Info, names.version);
    app.ProtocolMajor = 2;
    app.ProtocolMinor = 4;
    app.SupportedGroups = DG_CONTROL | DG_IMAGE | DF_APP2;
    setText(app.Manufacturer, sizeof app.Manufacturer, names.manufacturer);
    setText(app.ProductFamily, sizeof app.ProductFamily, names.productFamily);
    setText(app.ProductName, sizeof app.ProductName, names.productName);
    return app;
}

} // namespace twainapp
