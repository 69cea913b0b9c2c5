// The pools the Mining view offers as one-click presets. Each entry is a
// public pool endpoint that exists, with its real Stratum port; the list is
// data only, and the preset row is hidden while it is empty.

export interface PresetPool {
  coin: string; // ticker, shown on the badge
  label: string;
  host: string;
  port: number;
  colour: string; // badge colour
}

export const presetPools: readonly PresetPool[] = [];

export function presetUrl(pool: PresetPool): string {
  return `stratum+tcp://${pool.host}:${pool.port}`;
}
