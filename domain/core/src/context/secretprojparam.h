// TSecretProjParameter: a project parameter (a password) whose source never holds it in
// the clear. The stored form is "gcm1:" followed by the base64 of a random 12-byte nonce,
// the AES-256-GCM ciphertext and its 16-byte tag; the parameter's key is the associated
// data, so a stored value moved under another key does not read.
//
// The 32-byte key lives outside the database, in the installation's configuration: the
// file set with SetProjParamsKeyFile, else $XDG_CONFIG_HOME/<project>/projparams.key
// (~/.config/<project>/projparams.key without XDG_CONFIG_HOME), holding 64 hexadecimal
// digits (a final line break allowed). The file must be a regular file that neither group
// nor others may read or write (mode 0600).
//
// Writing without a usable key is refused (EProjParamError naming the parameter and the
// reason; nothing is written). A stored value that cannot be decrypted (no key, another
// key, altered text) reads as no value, and a log line names the parameter, never the
// value.
#pragma once

#include <string>

#include "dataschema/projparams.h"

namespace qel {

extern const char* const kProjParamsKeyFileName;  // "projparams.key"

// The key file to read ("" : back to the configuration folder's file).
void SetProjParamsKeyFile(const std::string& path);
std::string ProjParamsKeyFile();

class TSecretProjParameter : public dataschema::TProjParameter {
 public:
  TSecretProjParameter(std::string key, std::string caption, int size);
  const char* ClassName() const override { return "TSecretProjParameter"; }

  core::Variant ToSourceForm(const core::Variant& value) const override;
  core::Variant FromSourceForm(const core::Variant& stored) const override;
};

}  // namespace qel
