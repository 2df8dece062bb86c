# The package's files, for the build tree's copy; setup.py reads the same lists.
set(LZWCOMPRESS_PYTHON_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/src/coding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/compressor_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/decompressor_type.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/output.cpp
)
set(LZWCOMPRESS_PYTHON_FILES
  __init__.py
  __main__.py
  _file.py
  _lzwcompress.pyi
  _types.py
  py.typed
)
