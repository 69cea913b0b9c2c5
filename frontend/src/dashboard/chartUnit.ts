// The hash-rate unit of the chart: the largest whose divisor the list's
// maximum reaches (H/s when none).
const units: ReadonlyArray<readonly [number, string]> = [
  [1e18, "EH/s"],
  [1e15, "PH/s"],
  [1e12, "TH/s"],
  [1e9, "GH/s"],
  [1e6, "MH/s"],
  [1e3, "KH/s"],
  [1, "H/s"],
];

export function chartUnit(maxHashrate: number): { divisor: number; label: string } {
  const found = units.find(([divisor]) => maxHashrate >= divisor);
  const [divisor, label] = found ?? [1, "H/s"];
  return { divisor, label };
}
