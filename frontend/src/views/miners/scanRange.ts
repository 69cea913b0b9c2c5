// The scan's range field and progress line.
import type { ScanProgress } from "../../api";

// The /24 of the host in a Stratum URL ("stratum+tcp://192.168.1.5:3333" →
// "192.168.1.0/24"); empty when the host is not dotted IPv4.
export function rangeOfStratumURL(url: string): string {
  const match = /^[a-z+]+:\/\/(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.\d{1,3}(?::\d+)?$/.exec(url.trim());
  return match ? `${match[1]}.${match[2]}.${match[3]}.0/24` : "";
}

export function progressText(progress: ScanProgress | null): string {
  if (!progress) return "Starting scan...";
  const found = progress.found === 1 ? "1 device found" : `${progress.found} devices found`;
  return `Scanned ${progress.done} of ${progress.total} addresses · ${found}`;
}
