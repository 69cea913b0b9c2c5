// Device model, chip and icon recognised from a miner's user agent.

export interface Device {
  model: string;
  chip: string; // "" when no chip word was found
  chipText: string; // "4× BM1370", "BM1370" or ""
  count: number;
  icon: string;
  dimmed: boolean;
}

const chipWord = /^(BM\d{3,4}|BF\d{2,4}|KS\d)$/i;

const families: Record<string, string> = {
  BM1370: "Gamma",
  BM1368: "Supra",
  BM1366: "Ultra",
  BM1397: "Max",
  BM1387: "S9",
  BM1362: "S19",
};

interface ModelRule {
  test: (lower: string) => boolean;
  model: (lower: string) => string;
  icon: string;
}

const has = (...needles: string[]) => (lower: string) => needles.some((n) => lower.includes(n));

const modelRules: readonly ModelRule[] = [
  { test: has("clusteraxe"), model: () => "ClusterAxe", icon: "⬡" },
  { test: has("disrupt"), model: () => "Disruptor", icon: "⬡" },
  {
    test: has("nerdqaxe"),
    model: (l) => (l.includes("++") ? "NerdQAxe++" : l.includes("+") ? "NerdQAxe+" : "NerdQAxe"),
    icon: "⬢",
  },
  { test: (l) => /esp-?miner/.test(l) || l.includes("bitaxe"), model: () => "Bitaxe", icon: "⬡" },
  { test: has("luckyminer", "lucky"), model: () => "LuckyMiner", icon: "⬡" },
  { test: has("nerd"), model: (l) => (l.includes("axe") ? "NerdAxe" : "NerdMiner"), icon: "⬢" },
  { test: has("bitdsk", "dsk"), model: () => "BitDSK", icon: "⬡" },
  { test: has("avalon"), model: () => "Avalon", icon: "▦" },
  { test: has("whatsminer", "btminer"), model: () => "Whatsminer", icon: "▦" },
  { test: has("bos", "braiins"), model: () => "Braiins OS", icon: "▦" },
  { test: has("antminer", "bmminer"), model: () => "Antminer", icon: "▦" },
  { test: has("cgminer", "bfgminer"), model: () => "ASIC", icon: "▦" },
  { test: has("cpuminer", "xmrig"), model: () => "CPU", icon: "▢" },
];

function chipNumber(chip: string): number {
  return Number(chip.replace(/\D/g, ""));
}

function findChips(agent: string): string[] {
  return agent
    .split(/[^A-Za-z0-9]+/)
    .filter((word) => chipWord.test(word))
    .map((word) => word.toUpperCase());
}

function chipCount(lower: string, found: number, chip: string): number {
  let count = found;
  if (/nerdqaxe\+{1,2}/.test(lower)) count = Math.max(count, 4);
  if (lower.includes("nerdoctaxe")) count = Math.max(count, 8);
  if (chip !== "" && count < 1) count = 1;
  return count;
}

function fallbackModel(agent: string): string {
  const name = agent.split("/")[0].trim() || "Unknown";
  return name.length > 18 ? `${name.slice(0, 16)}…` : name;
}

export function recogniseDevice(userAgent: string | null | undefined): Device {
  const agent = (userAgent ?? "").trim();
  if (agent === "") return { model: "Unknown", chip: "", chipText: "", count: 0, icon: "?", dimmed: true };
  const lower = agent.toLowerCase();
  const chips = findChips(agent);
  const chip = chips.reduce((best, c) => (best === "" || chipNumber(c) > chipNumber(best) ? c : best), "");
  const count = chipCount(lower, chips.length, chip);
  const rule = modelRules.find((r) => r.test(lower));
  let model = rule ? rule.model(lower) : fallbackModel(agent);
  if (model === "Bitaxe" && families[chip]) model = `Bitaxe ${families[chip]}`;
  const chipText = chip === "" ? "" : count > 1 ? `${count}× ${chip}` : chip;
  return { model, chip, chipText, count, icon: rule?.icon ?? "◈", dimmed: model === "Unknown" };
}
