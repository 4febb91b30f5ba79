# Writes the source that builds a public key file into the program. Refuses a file that is
# no public key, above all a secret key, which must never go into a program.
# Run with -DKEY=<public key file> -DOUT=<source to write>.
file(READ ${KEY} pem)
if(pem MATCHES "PRIVATE KEY")
  message(FATAL_ERROR "${KEY} holds a secret key; name the public key (.pub) instead")
endif()
if(NOT pem MATCHES "^-----BEGIN PUBLIC KEY-----\n[A-Za-z0-9+/=\n]+-----END PUBLIC KEY-----\n?$")
  message(FATAL_ERROR "${KEY} is no public key file of chengyue-sign keygen")
endif()
file(WRITE ${OUT} "// Made by the build from ${KEY}.
#include \"app/releasekey.h\"

const std::string& builtInReleaseKey() {
    static const std::string key = R\"(${pem})\";
    return key;
}
")
