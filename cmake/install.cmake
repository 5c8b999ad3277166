# `cmake --install`: the extension, into one Python package directory. setup.py installs into
# the tree that pip's wheel is made of.
set(LARKSPAN_INSTALL_PYTHONDIR "${Python3_SITEARCH}" CACHE STRING
    "Where the module is installed (a relative path is under the install prefix)")
install(TARGETS larkspan LIBRARY DESTINATION "${LARKSPAN_INSTALL_PYTHONDIR}")
