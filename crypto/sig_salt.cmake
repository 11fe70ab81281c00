# Checks a request-signature salt: exactly 31 printable ASCII characters
# (0x20 to 0x7E). Stops the configuration with a message that never shows the
# value itself.
function(sarnovi_check_sig_salt value)
  set(_rule "SARNOVI_SIG_SALT must be exactly 31 printable ASCII characters (0x20 to 0x7E), \
the salt agreed with the recognition service, e.g. -DSARNOVI_SIG_SALT=<31 characters>")
  string(LENGTH "${value}" _len)
  if(_len EQUAL 0)
    message(FATAL_ERROR "SARNOVI_SIG_SALT is empty. ${_rule}")
  endif()
  if(NOT _len EQUAL 31)
    message(FATAL_ERROR "SARNOVI_SIG_SALT has ${_len} bytes, not 31. ${_rule}")
  endif()
  if(NOT value MATCHES "^[ -~]+$")
    message(FATAL_ERROR "SARNOVI_SIG_SALT contains a byte outside printable ASCII. ${_rule}")
  endif()
endfunction()

# Writes the salt as a byte array into a header for the one source that signs
# requests. Bytes rather than a string literal: no escaping of quotes or
# backslashes, and the value stays out of every compiler command line.
function(sarnovi_write_sig_salt_header value is_default template path)
  string(HEX "${value}" _hex)
  string(REGEX REPLACE "(..)" "0x\\1, " SIG_SALT_BYTES "${_hex}")
  string(REGEX REPLACE ", $" "" SIG_SALT_BYTES "${SIG_SALT_BYTES}")
  if(is_default)
    set(SIG_SALT_IS_DEV true)
  else()
    set(SIG_SALT_IS_DEV false)
  endif()
  # Rewritten only when the content changes.
  configure_file("${template}" "${path}" @ONLY)
endfunction()
