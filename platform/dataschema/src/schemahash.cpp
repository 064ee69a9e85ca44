#include "dataschema/schemahash.h"

#include <openssl/evp.h>

#include "core/exceptions.h"
#include "dataschema/directorytable.h"
#include "schemajson.h"

namespace dataschema {

std::string SchemaSpecHash(const IDBSchemaSpec& schema) {
  auto j = detail::SchemaSpecToJson(schema, false);
  // The directory mark tells programs how a table is used; the database is the same with or
  // without it, so it stays out of the hash.
  if (j.contains("tables")) {
    for (auto& table : j.at("tables")) {
      if (!table.contains("attributes")) continue;
      table.at("attributes").erase(kTableAttrDirectory);
      if (table.at("attributes").empty()) table.erase("attributes");
    }
  }
  const std::string text = j.dump();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw core::EContractFailed("SHA-256 недоступен в libcrypto");
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace dataschema
