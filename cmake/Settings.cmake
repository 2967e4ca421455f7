# Deployment settings: values the program is built with. The defaults point at the local
# stand-in service so that a fresh clone builds and runs; a deployment sets its own.
set(TV_API_SERVERS "http://127.0.0.1:8790" CACHE STRING "Comma-separated API base URLs, in order of preference")
set(TV_ACCOUNT_SITE_ORIGIN "http://127.0.0.1:8790" CACHE STRING "Origin of the account service's web pages")
set(TV_UPDATE_ENDPOINTS "http://127.0.0.1:8790/updates/latest.json;http://127.0.0.1:8790/updates/latest.json"
    CACHE STRING "The two update endpoints (primary, plain-HTTP fallback)")
set(TV_UPDATE_PUBKEY "" CACHE STRING "Base64 of the minisign public-key file that signs release packages")

# Makes a minisign key pair without a password in DIR (0700; the secret key 0600) unless it is
# there already, and sets OUT_PUBKEY to the base64 of the public-key file.
function(tv_signing_key dir name out_pubkey)
  if(NOT EXISTS ${dir}/${name}.pub OR NOT EXISTS ${dir}/${name}.key)
    file(MAKE_DIRECTORY ${dir})
    file(CHMOD ${dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(
      COMMAND ${TV_MINISIGN} -G -W -f -p ${dir}/${name}.pub -s ${dir}/${name}.key
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the key ${dir}/${name}: ${err}")
    endif()
    file(CHMOD ${dir}/${name}.key PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
  execute_process(COMMAND ${TV_BASE64} -w0 ${dir}/${name}.pub
    OUTPUT_VARIABLE pubkey OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out_pubkey} "${pubkey}" PARENT_SCOPE)
endfunction()

find_program(TV_MINISIGN minisign)
find_program(TV_BASE64 base64)

# A build without a release key trusts a development key of its own, made once in the build
# folder (never committed), so that the stand-in service can publish an update that this build
# installs: devserver's publisher signs with TV_DEV_UPDATE_KEY. A release build passes its own
# key in TV_UPDATE_PUBKEY and makes none.
set(TV_DEV_UPDATE_KEY "")
if(TV_UPDATE_PUBKEY STREQUAL "")
  if(TV_MINISIGN AND TV_BASE64)
    tv_signing_key(${CMAKE_BINARY_DIR}/dev-update-key update dev_pubkey)
    # A normal variable: the cache keeps the empty setting, the build uses the key.
    set(TV_UPDATE_PUBKEY "${dev_pubkey}")
    set(TV_DEV_UPDATE_KEY ${CMAKE_BINARY_DIR}/dev-update-key/update.key)
  else()
    message(STATUS "minisign or base64 missing: this build trusts no update key")
  endif()
endif()
