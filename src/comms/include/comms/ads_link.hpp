// The `ads` link: a TwinCAT PLC reached by the names of its variables over ADS. It refuses a PLC
// that is not in Run, keeps the PLC's symbol table for its life, matches each field against the
// PLC's declaration of the symbol of that name, and converts values to and from the PLC's bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "comms/link.hpp"
#include "comms/links_file.hpp"
#include "comms_ads/ads_type.hpp"
#include "comms_ads/client.hpp"

namespace velmor::comms {

// The client settings of a link's ADS keys: the Net IDs as parsed, `timeout_ms` as a duration.
ads::AdsSettings ads_client_settings(const AdsSettings& settings);

// Resolves the host, connects within the time-out (naming the peer "PLC") and starts the client.
Result<ads::AdsClient> connect_ads_client(const ads::AdsSettings& settings);

// One symbol of the PLC's table with its type text read.
struct AdsTableEntry {
  ads::AdsSymbol symbol;
  ads::AdsType type;
};

class AdsLink final : public Link {
 public:
  AdsLink(ads::AdsClient client, std::vector<AdsTableEntry> symbols, std::string host)
      : client_(std::move(client)), symbols_(std::move(symbols)), host_(std::move(host)) {}

  // The first symbol whose name equals `name` ignoring ASCII case.
  const AdsTableEntry* find_symbol(std::string_view name) const;
  // The `count` symbol names nearest to `name` by edit distance, ignoring ASCII case.
  std::vector<std::string> suggest_symbols(std::string_view name, std::size_t count) const;
  // The PLC type a field of this type reads and writes at the symbol (a list's element type), or
  // why the symbol cannot carry it.
  Result<ads::AdsType> resolve_field(std::string_view name, FieldType type) const;

  static Result<LinkValue> decode_value(const ads::AdsType& type,
                                        std::span<const std::uint8_t> bytes);
  static Result<ads::Bytes> encode_value(const ads::AdsType& type, const LinkValue& value);

  Result<LinkValue> read(std::string_view address, FieldType type) override;
  Status write(std::string_view address, const LinkValue& value) override;
  Status check(std::string_view address, FieldType type) override;
  std::string describe() const override;
  Result<std::vector<PointListing>> list_points() override;
  Result<FieldType> point_type(std::string_view address) override;

 private:
  ads::AdsClient client_;
  std::vector<AdsTableEntry> symbols_;
  std::string host_;
};

// Opens the link of an `ads` entry: settings, connection, the PLC's state (Run only), and its
// symbol table. Nothing stays open when it fails.
Result<std::unique_ptr<AdsLink>> open_ads_link(const LinkProfile& link);

}  // namespace velmor::comms
