# The desktop package as CPack will build it: Qt's Chinese translations come with it (as a
# dependency or a recommendation, which apt installs by default), and its menu entry has
# Chinese search words.
include(${CPACK_CONFIG})
set(relations "${CPACK_DEBIAN_APP_PACKAGE_DEPENDS};${CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS}")
if(NOT relations MATCHES "qt6-translations-l10n")
  message(FATAL_ERROR "the shelfmirror package neither depends on nor recommends qt6-translations-l10n")
endif()
file(STRINGS ${DESKTOP_ENTRY} keywords ENCODING UTF-8 REGEX "^Keywords\\[zh_CN\\]=.+")
if(NOT keywords)
  message(FATAL_ERROR "${DESKTOP_ENTRY} has no Keywords[zh_CN] line")
endif()
