# Writes one seed per page file under UI_DIST into OUT: the file's request
# path ("/index.html", "/assets/...").
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(GLOB_RECURSE files RELATIVE ${UI_DIST} ${UI_DIST}/*)
set(n 0)
foreach(file IN LISTS files)
  math(EXPR n "${n} + 1")
  file(WRITE ${OUT}/page-${n} "/${file}")
endforeach()
