# Writes every icons/*.svg as a {name, text} row of a C++ initializer list.
# -DDIR=<icons folder> -DOUT=<generated .inc>
file(GLOB svgs ${DIR}/*.svg)
list(SORT svgs)
set(text "")
foreach(svg ${svgs})
  get_filename_component(name ${svg} NAME_WE)
  file(READ ${svg} body)
  string(APPEND text "{\"${name}\", R\"qvsvg(${body})qvsvg\"},\n")
endforeach()
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
