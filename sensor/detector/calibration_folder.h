#pragma once

// Finding calibration files: the folder "Correct/Default" of a work directory and all its
// subfolders, depth first in the order the file system lists the entries. The first file whose
// extension (the text after the last "." of its full path) equals `extension` exactly is taken.

#include <string>

namespace mirelo {

// workDirectory + separator + "Correct" + separator + "Default".
std::string calibrationFolder(const std::string& workDirectory);

// Full path of the first matching file below `folder`, or empty when there is none.
std::string findCalibrationFile(const std::string& folder, const std::string& extension);

} // namespace mirelo
