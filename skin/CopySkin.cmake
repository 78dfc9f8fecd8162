# cmake -DSRC=<skin source folder> -DDST=<program folder>/skin -P CopySkin.cmake
file(MAKE_DIRECTORY ${DST})
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${SRC} ${SRC}/*)
foreach(entry IN LISTS entries)
  if(entry STREQUAL "CMakeLists.txt" OR entry STREQUAL "CopySkin.cmake" OR entry STREQUAL "tools")
    continue()
  endif()
  file(COPY ${SRC}/${entry} DESTINATION ${DST})
endforeach()
