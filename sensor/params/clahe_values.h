#pragma once

// The value fields that claheParam and struClaheParam share: what assignment copies and what
// loadParam starts from. The two records differ only in where they are read from and saved to.

namespace mirelo {

template <typename To, typename From>
void copyClaheValues(To& to, const From& from)
{
    to.widthBlockNum = from.widthBlockNum;
    to.heightBlockNum = from.heightBlockNum;
    to.histBin = from.histBin;
    to.peak = from.peak;
    to.binScale = from.binScale;
    to.maxValue = from.maxValue;
}

// 8 × 8 tiles, 256 bins, peak 600: the values loadParam starts from.
template <typename Record>
void setClaheLoadDefaults(Record& r)
{
    r.widthBlockNum = 8;
    r.heightBlockNum = 8;
    r.histBin = 256;
    r.peak = 600;
}

} // namespace mirelo
