# `cmake --install`: the extension and its type stubs (a stub-only package, PEP 561) side by side
# in one Python package directory. setup.py installs into the tree that pip's wheel is made of.
set(LARKSPAN_INSTALL_PYTHONDIR "${Python3_SITEARCH}" CACHE STRING
    "Where the module and larkspan-stubs/ are installed (a relative path is under the prefix)")
install(TARGETS larkspan LIBRARY DESTINATION "${LARKSPAN_INSTALL_PYTHONDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/module/larkspan-stubs/__init__.pyi"
        DESTINATION "${LARKSPAN_INSTALL_PYTHONDIR}/larkspan-stubs")
