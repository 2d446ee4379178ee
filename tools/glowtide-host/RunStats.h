// What a run's exchanges with the bridge add up to: beats, latencies, errors.
#pragma once

#include <string>
#include <vector>

// Percentile: one copy, shared with the benchmarks, so that figures read alike.
#include "Percentile.h"

// One HTTP exchange as the plug-in made it.
struct Exchange {
  double start = 0.0;  // seconds of the run
  double end = 0.0;
  std::string method;
  std::string url;
  std::string path;  // the URL without scheme and address
  std::string body;
  std::string reply;
  int transferCode = 0;  // libcurl's result; 0 when the exchange completed
  long status = 0;       // HTTP status, 0 when none came back

  double Milliseconds() const { return (end - start) * 1000.0; }
  bool Failed() const { return transferCode != 0; }
};

// The path part of an http:// URL ("/api/..."), empty when there is none.
std::string PathOfUrl(const std::string& url);

// The beat flash's jump: a brightness with no transition and no switching.
bool IsBeatFlash(const std::string& body);
// One time per beat reaction: the first of each run of flashes that follow
// one another closely (a beat flashes the active lights, each with its fade).
std::vector<double> BeatTimes(const std::vector<Exchange>& exchanges);

// The times (seconds of the run) before the plug-in's stop: what the stop
// gives back to a light that was off (its colour with no transition, then
// "off") looks like a flash and is none.
std::vector<double> BeforeTheStop(std::vector<double> times, double stopCalled);
// How long after its cause each flash arrived, in milliseconds: the cause is
// the latest of `causes` (sorted, seconds) at or before the flash's arrival.
// A flash before every cause has none and gives no figure.
std::vector<double> LagsBehindCauses(const std::vector<double>& causes,
                                     const std::vector<double>& arrivals);
// "p50 12.0 ms, p90 30.5 ms, max 41.2 ms (24 flashes)"; empty for no lags.
std::string DescribeLags(const std::vector<double>& lagsMs);

// The light id of a ".../lights/<id>/state" path, empty for other paths.
std::string LightOfStatePath(const std::string& path);
