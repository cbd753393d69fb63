# The Windows build's output folder is an installation: the DLLs of the compiler's run time,
# Qt (with its platform plug-ins in platforms/) and FreeImage lie beside our own, so that the
# programs and tests start from there and the data source finds what it needs beside itself.
# The compiler's unwinder DLL is named after the triplet's exception model: DWARF-2 on i686,
# SEH on x86_64.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(kestrix_gcc_dll libgcc_s_seh-1.dll)
else()
  set(kestrix_gcc_dll libgcc_s_dw2-1.dll)
endif()
set(kestrix_runtime_dlls)
foreach(dll libstdc++-6.dll ${kestrix_gcc_dll} libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${location}")
    message(FATAL_ERROR "The compiler does not know ${dll}")
  endif()
  list(APPEND kestrix_runtime_dlls ${location})
endforeach()
foreach(target Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Concurrent Qt5::Test)
  get_target_property(location ${target} IMPORTED_LOCATION_RELEASE)
  list(APPEND kestrix_runtime_dlls ${location})
endforeach()
get_filename_component(freeimage_lib_dir ${FreeImage_LIBRARY} DIRECTORY)
list(APPEND kestrix_runtime_dlls ${freeimage_lib_dir}/../bin/FreeImage.dll)
file(COPY ${kestrix_runtime_dlls} DESTINATION ${KESTRIX_OUT_DIR})

set(kestrix_platform_plugins)
foreach(target Qt5::QOffscreenIntegrationPlugin Qt5::QWindowsIntegrationPlugin)
  get_target_property(location ${target} IMPORTED_LOCATION_RELEASE)
  list(APPEND kestrix_platform_plugins ${location})
endforeach()
file(COPY ${kestrix_platform_plugins} DESTINATION ${KESTRIX_OUT_DIR}/platforms)
