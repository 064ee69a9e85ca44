// The stored dictionary of version 1.1.0 as databases made then hold it: every member
// written, no content hash. Fixture of the upgrade and of the stored copy's size.
#pragma once

namespace dataschema::test_support {

inline constexpr const char* kStoredDictionaryV110 =
    R"({"fulltext_engine":"none","schema":"NAX","sequences":[],"tables":[{"attributes":{},"caption":"Настройки",)"
    R"("fields":[{"attributes":{},"caption":"Ключ настройки","case_sensitive":true,"code_companion":"",)"
    R"("decimals":-1,"domain":"","fulltext":"","money":false,"name":"КлючНастр","native":"KLYUCHNASTR",)"
    R"("phonetic":"","required":false,"size":100,"type":"STRING","unique":true},{"attributes":{},)"
    R"("caption":"Значение","case_sensitive":true,"code_companion":"","decimals":-1,"domain":"","fulltext":"",)"
    R"("money":false,"name":"ЗначТекст","native":"ZNACHTEKST","phonetic":"","required":false,"size":2000,)"
    R"("type":"STRING","unique":false},{"attributes":{},"caption":"Двоичное значение","case_sensitive":true,)"
    R"("code_companion":"","decimals":-1,"domain":"","fulltext":"","money":false,"name":"BinData",)"
    R"("native":"BINDATA","phonetic":"","required":false,"size":0,"type":"BLOB","unique":false}],)"
    R"("foreign_keys":[],"name":"SETTINGS","native":"SETTINGS","record_id":[],"temporary":false,)"
    R"("unique_keys":[]}],"version":"1.1.0"})";

}  // namespace dataschema::test_support
