// Number and time formatting shared by every view. Fixed decimals, rounded;
// no thousands separators except where the user's locale grouping is named.

const hashUnits = ["H/s", "KH/s", "MH/s", "GH/s", "TH/s", "PH/s", "EH/s"];

// Scale steps as [threshold, suffix], largest first.
type Steps = ReadonlyArray<readonly [number, string]>;
const difficultySteps: Steps = [[1e15, "P"], [1e12, "T"], [1e9, "G"], [1e6, "M"], [1e3, "K"]];
const countSteps: Steps = [[1e12, "T"], [1e9, "B"], [1e6, "M"]];
const oddsSteps: Steps = [[1e12, "T"], [1e9, "B"], [1e6, "M"], [1e3, "K"]];

function scaled(value: number, steps: Steps): string | null {
  for (const [threshold, suffix] of steps) {
    if (value >= threshold) return (value / threshold).toFixed(2) + suffix;
  }
  return null;
}

function grouped(value: number, locale?: string): string {
  return value.toLocaleString(locale);
}

function valid(value: number): boolean {
  return Number.isFinite(value) && value > 0;
}

export function formatHashrate(hs: number): string {
  if (!valid(hs)) return "0 H/s";
  let unit = 0;
  let value = hs;
  while (value >= 1000 && unit < hashUnits.length - 1) {
    value /= 1000;
    unit++;
  }
  return `${value.toFixed(2)} ${hashUnits[unit]}`;
}

export function formatDifficulty(diff: number): string {
  if (!valid(diff)) return "0";
  return scaled(diff, difficultySteps) ?? diff.toFixed(diff >= 1 ? 2 : 6);
}

// A figure that is 0 until it has been fetched (the network's difficulty,
// the chain's height): "…" until then.
export function formatWhenKnown(value: number, format: (value: number) => string): string {
  return valid(value) ? format(value) : "…";
}

export function formatRatio(ratio: number): string {
  return valid(ratio) ? formatDifficulty(ratio) : "N/A";
}

export function formatCount(count: number, locale?: string): string {
  return scaled(count, countSteps) ?? grouped(count, locale);
}

const minute = 60;
const hour = 3600;
const day = 86400;
const year = day * 365;

// Seconds, minutes, "h m" or "d h"; null from a year on.
function shortDuration(seconds: number): string | null {
  if (seconds < minute) return `${Math.floor(seconds)}s`;
  if (seconds < hour) return `${Math.floor(seconds / minute)}m`;
  if (seconds < day) return `${Math.floor(seconds / hour)}h ${Math.floor((seconds % hour) / minute)}m`;
  if (seconds < year) return `${Math.floor(seconds / day)}d ${Math.floor((seconds % day) / hour)}h`;
  return null;
}

export function formatDuration(seconds: number, locale?: string): string {
  if (!valid(seconds)) return "N/A";
  const short = shortDuration(seconds);
  if (short !== null) return short;
  const years = Math.floor(seconds / year);
  if (years >= 1000) return `${(years / 1000).toFixed(1)}K years`;
  return `~${grouped(years, locale)} years`;
}

export function formatChance(percent: number): string {
  if (!valid(percent)) return "N/A";
  if (percent >= 0.01) return `${percent.toFixed(2)}%`;
  const odds = 100 / percent;
  return `1 in ${scaled(odds, oddsSteps) ?? Math.round(odds)}`;
}

export function formatPower(watts: number): string {
  if (!valid(watts)) return "N/A";
  if (watts >= 1000) return `${(watts / 1000).toFixed(2)} kW`;
  return `${watts.toFixed(1)} W`;
}

// An amount of money with the currency's symbol in front ("$1.20", "€0.35").
export function formatCost(amount: number, symbol = "$"): string {
  return `${symbol}${(valid(amount) ? amount : 0).toFixed(2)}`;
}

export function formatEfficiency(watts: number, hashrate: number): string {
  if (!valid(watts) || !valid(hashrate)) return "N/A";
  return `${(watts / (hashrate / 1e12)).toFixed(1)} J/TH`;
}

const zeroTime = "0001-01-01T00:00:00Z";

// Milliseconds of an RFC 3339 text, or null when missing, zero or unreadable.
function parseTime(text: string | null | undefined): number | null {
  if (!text || text === zeroTime) return null;
  const ms = Date.parse(text);
  // The zero time may come with any offset; year 1 is never a real time.
  if (Number.isNaN(ms) || new Date(ms).getUTCFullYear() <= 1) return null;
  return ms;
}

// Whole seconds from `ms` to `now`; a time in the future counts as now.
function secondsSince(ms: number, now: number): number {
  return Math.max(0, Math.floor((now - ms) / 1000));
}

export function formatRelativeTime(text: string | null | undefined, now = Date.now()): string {
  const ms = parseTime(text);
  if (ms === null) return "never";
  const seconds = secondsSince(ms, now);
  if (seconds < minute) return `${seconds}s ago`;
  if (seconds < hour) return `${Math.floor(seconds / minute)}m ago`;
  if (seconds < day) return `${Math.floor(seconds / hour)}h ago`;
  return `${Math.floor(seconds / day)}d ago`;
}

export function formatAge(text: string | null | undefined, now = Date.now()): string {
  const ms = parseTime(text);
  if (ms === null) return "";
  const seconds = secondsSince(ms, now);
  return shortDuration(seconds) ?? `${Math.floor(seconds / day)}d ${Math.floor((seconds % day) / hour)}h`;
}

const byteUnits = ["B", "KB", "MB", "GB"];

export function formatBytes(bytes: number): string {
  if (!valid(bytes)) return "0 B";
  let unit = 0;
  let value = bytes;
  while (value >= 1024 && unit < byteUnits.length - 1) {
    value /= 1024;
    unit++;
  }
  const decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
  return `${value.toFixed(decimals)} ${byteUnits[unit]}`;
}

// "v1.4.0" for "1.4.0", unchanged when it starts with "v", "dev" for "" and "dev".
export function formatVersion(version: string): string {
  if (version === "" || version === "dev") return "dev";
  return version.startsWith("v") ? version : `v${version}`;
}
