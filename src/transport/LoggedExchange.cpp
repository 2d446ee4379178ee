#include "transport/LoggedExchange.h"

#include <string>
#include <utility>

#include "protocol/UserMask.h"
#include "transport/BridgeAddress.h"
#include "transport/BridgeIdentity.h"

HttpExchange LoggedExchange(CurlExchange& connection, const BridgeRequest& request,
                            std::chrono::steady_clock::time_point deadline, std::size_t replyCap,
                            const Logger& log) {
  HttpExchange outcome;
  if (!IsValidBridgeAddress(request.host)) {
    // Neither the address nor anything else of the record is logged: a
    // mistyped setting may well hold the user name.
    log("Bridge address is invalid: request not sent.");
    outcome.unreachable = true;
    return outcome;
  }

  log("Initializing cURL.");
  log(MaskUserInText(
      BridgeUrlFor(connection.Identity(), request.host, MaskUserInPath(request.path)),
      request.path));
  log(MaskUserInText(request.body, request.path));
  ExchangeResult result = connection.Perform(request, deadline, replyCap);
  log("cURL cleaned up.");
  if (result.replyTooLarge) {
    // The answer itself is not logged: it is no bridge's, and may be huge.
    log("Bridge answer too large: more than " + std::to_string(replyCap) +
        " bytes; the exchange failed.");
  } else {
    log(MaskUserInText(result.reply, request.path));
  }
  outcome.reply = std::move(result.reply);
  outcome.sent = result.sent;
  outcome.unreachable = result.bridgeDown;
  outcome.interrupted = result.interrupted;
  if (!PeerAccepted(result.peer)) outcome.refusal = RefusalLine(result.peer);
  return outcome;
}
