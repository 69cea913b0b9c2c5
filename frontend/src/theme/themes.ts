// The six themes in the picker's order. Colours live in app.css as variables
// under the root class "theme-<id>"; the accent is repeated here for drawings
// made outside CSS (cursor, globe, chart).

export interface ThemeInfo {
  id: ThemeId;
  label: string;
  description: string;
  accent: string;
}

export const themeIds = ["amberline", "nuclear", "tron", "synthwave", "mono", "light"] as const;
export type ThemeId = (typeof themeIds)[number];
export const defaultTheme: ThemeId = "amberline";

export const themes: readonly ThemeInfo[] = [
  { id: "amberline", label: "AMBERLINE", description: "Retro amber", accent: "#f5a623" },
  { id: "nuclear", label: "NUCLEAR", description: "Radioactive green", accent: "#39ff14" },
  { id: "tron", label: "TRON", description: "Neon cyan", accent: "#00d4ff" },
  { id: "synthwave", label: "SYNTHWAVE", description: "Retrowave pink", accent: "#ff3ea5" },
  { id: "mono", label: "MONO", description: "CRT terminal", accent: "#dadada" },
  { id: "light", label: "LIGHT", description: "Bright daylight", accent: "#a85e00" },
];

export function isThemeId(value: unknown): value is ThemeId {
  return typeof value === "string" && (themeIds as readonly string[]).includes(value);
}

export function themeInfo(id: ThemeId): ThemeInfo {
  return themes.find((theme) => theme.id === id) ?? themes[0];
}
