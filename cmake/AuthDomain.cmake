# The identity provider's auth-domain host is a setting of both halves: the
# web client's build writes it into its page's content-security policy (the
# only remote origin the page may frame, `frame-src`), and the shell opens
# sign-in windows for it. Built with two different hosts, the page refuses
# the sign-in pages the shell opens, so the shell's configuration reads the
# host the built web client records and stops on a mismatch.
include_guard(GLOBAL)

# A host as the shell compares it: the text of a bare host or of an address,
# without scheme, path or surrounding blanks, in lower case.
function(tolvar_auth_host text out)
  string(STRIP "${text}" host)
  string(REGEX REPLACE "^[A-Za-z][A-Za-z0-9+.-]*://" "" host "${host}")
  string(REGEX REPLACE "/.*$" "" host "${host}")
  string(TOLOWER "${host}" host)
  set(${out} "${host}" PARENT_SCOPE)
endfunction()

# Stops configuration when the web client built into DIST was made for
# another auth-domain host than SHELL_VALUE (the shell's setting). Runs again
# whenever the page changes.
function(tolvar_check_auth_domain dist shell_value)
  set(page "${dist}/index.html")
  if(NOT EXISTS "${page}")
    return()  # the embedding step says what to do about a missing web client
  endif()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${page}")
  file(READ "${page}" html)
  set(policy "")
  if(html MATCHES "http-equiv=\"Content-Security-Policy\"[ \t\r\n]+content=\"([^\"]*)\"")
    set(policy "${CMAKE_MATCH_1}")
  endif()
  if(NOT policy MATCHES "(^|;)[ \t]*frame-src([^;]*)")
    message(FATAL_ERROR
      "The web client in ${dist} does not say which auth-domain host it was built for: its page "
      "has no content-security policy with frame-src. Build it with npm --prefix web run build.")
  endif()
  string(STRIP "${CMAKE_MATCH_2}" sources)
  if(sources STREQUAL "'none'")
    set(web "")
  else()
    tolvar_auth_host("${sources}" web)
  endif()
  tolvar_auth_host("${shell_value}" shell)
  if(NOT web STREQUAL shell)
    foreach(side web shell)
      if("${${side}}" STREQUAL "")
        set(${side}_text "none (empty)")
      else()
        set(${side}_text "\"${${side}}\"")
      endif()
    endforeach()
    message(FATAL_ERROR
      "The auth-domain host differs between the two halves:\n"
      "  web client (${page}): ${web_text}\n"
      "  shell (TOLVAR_FIREBASE_AUTH_DOMAIN): ${shell_text}\n"
      "Its page would refuse the sign-in windows the shell opens. Build both with the same "
      "TOLVAR_FIREBASE_AUTH_DOMAIN: scripts/build.sh builds both from the environment.")
  endif()
endfunction()
