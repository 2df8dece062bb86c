# The sources of the codec library and of the programs' other two layers, in one place for the
# programs, the tests, the benchmarks and the fuzz project.
set(LZWCOMPRESS_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/lzw)
set(LZWCOMPRESS_SOURCES
  ${LZWCOMPRESS_DIR}/c_api.cpp
  ${LZWCOMPRESS_DIR}/code_writer.cpp
  ${LZWCOMPRESS_DIR}/decoder.cpp
  ${LZWCOMPRESS_DIR}/decoding_loop.cpp
  ${LZWCOMPRESS_DIR}/decoding_steps.cpp
  ${LZWCOMPRESS_DIR}/encoder.cpp
  ${LZWCOMPRESS_DIR}/encoding_loop.cpp
  ${LZWCOMPRESS_DIR}/generation_scanner.cpp
  ${LZWCOMPRESS_DIR}/group_decoding_loop.cpp
  ${LZWCOMPRESS_DIR}/hash_table.cpp
  ${LZWCOMPRESS_DIR}/host_threads.cpp
  ${LZWCOMPRESS_DIR}/one_shot.cpp
  ${LZWCOMPRESS_DIR}/restoring_pipeline.cpp
  ${LZWCOMPRESS_DIR}/settings.cpp
  ${LZWCOMPRESS_DIR}/stretch_restoring.cpp
  ${LZWCOMPRESS_DIR}/table_generations.cpp
  ${LZWCOMPRESS_DIR}/text.cpp
  ${LZWCOMPRESS_DIR}/threaded_decoder.cpp
)
set(LZWCOMPRESS_PUBLIC_HEADERS
  ${LZWCOMPRESS_DIR}/include/lzwcompress.h
  ${LZWCOMPRESS_DIR}/include/lzwcompress.hpp
)

set(PROGRAM_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src)
set(PLATFORM_SOURCES
  ${PROGRAM_SOURCE_DIR}/platform/console.cpp
  ${PROGRAM_SOURCE_DIR}/platform/environment.cpp
  ${PROGRAM_SOURCE_DIR}/platform/file_system.cpp
  ${PROGRAM_SOURCE_DIR}/platform/number.cpp
  ${PROGRAM_SOURCE_DIR}/platform/process.cpp
  ${PROGRAM_SOURCE_DIR}/platform/signals.cpp
  ${PROGRAM_SOURCE_DIR}/platform/stream.cpp
)
set(FRONT_END_SOURCES
  ${PROGRAM_SOURCE_DIR}/front_end/abnormal_end.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/codec_jobs.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/file_loop.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/filter_mode.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/finish.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/header_check.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/line_ends.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/naming.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/options.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/output_file.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/partial_output.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/ratio.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/restore_threads.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/run_status.cpp
  ${PROGRAM_SOURCE_DIR}/front_end/source_file.cpp
)
