# Script (cmake -P): writes a tool's manual page from its roff source, with the version and the
# date filled in, gzipped as Debian installs manual pages.
#   -DSOURCE=<page.1.in> -DOUTPUT=<page.1.gz> -DVERSION=<x.y.z.w> -DDATE=<date>
# The source is a roff page using @VERSION@ and @DATE@ (in its .TH line).

configure_file(${SOURCE} ${OUTPUT}.tmp @ONLY)
get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(dir ${OUTPUT} DIRECTORY)
file(RENAME ${OUTPUT}.tmp ${dir}/${page})
execute_process(COMMAND gzip -9nf ${dir}/${page} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${dir}/${page} failed")
endif()
