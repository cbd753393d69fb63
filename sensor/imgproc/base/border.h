#pragma once

// The one border rule of the image functions: mirror extension without repeating the edge
// pixel (... c b | a b c ... continues to the left as b, c, ...).
//
// reflectIndex maps any index to one inside [0, n). It folds repeatedly, so an extension wider
// than the image still never reads outside it; n == 1 always gives 0.

namespace mirelo {

inline int reflectIndex(int i, int n)
{
    if (n <= 1)
        return 0;
    if (i >= 0 && i < n)
        return i;
    const int period = 2 * (n - 1);
    i %= period;
    if (i < 0)
        i += period;
    return i < n ? i : period - i;
}

} // namespace mirelo
