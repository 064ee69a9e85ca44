#include "dataschema/schemahash.h"

#include <openssl/evp.h>

#include "core/exceptions.h"
#include "core/hex.h"
#include "dataschema/directorytable.h"
#include "dataschema/schemaaddition.h"
#include "schemajson.h"

namespace dataschema {

std::string SchemaSpecHash(const IDBSchemaSpec& schema) {
  auto j = detail::SchemaSpecToJson(schema, false);
  // The directory mark and the schema additions tell programs how tables are used; the
  // database is the same with or without them, so they stay out of the hash.
  j.erase("additions");
  if (j.contains("tables")) {
    for (auto& table : j.at("tables")) {
      if (!table.contains("attributes")) continue;
      table.at("attributes").erase(kTableAttrDirectory);
      table.at("attributes").erase(kTableAttrSchemaAddition);
      if (table.at("attributes").empty()) table.erase("attributes");
    }
  }
  const std::string text = j.dump();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw core::EContractFailed("SHA-256 недоступен в libcrypto");
  return core::HexEncode(std::span<const std::uint8_t>(digest, size), core::THexCase::Lower);
}

}  // namespace dataschema
