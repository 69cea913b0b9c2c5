// Places the settings check's refusal next to the field it is about.
import type { SettingsForm } from "./form";

type Field = keyof SettingsForm;

// Checked in order; the first rule whose words occur in the message wins.
const rules: ReadonlyArray<readonly [RegExp, Field]> = [
  [/pool b url/i, "poolBUrl"],
  [/pool b worker/i, "poolBWorker"],
  [/pass-through/i, "passThrough"],
  [/split percentage/i, "splitA"],
  [/pool url|proxy\.url/i, "poolUrl"],
  [/worker name|proxy\.workerName/i, "poolWorker"],
  [/node[ .]port/i, "nodePort"],
  [/address format/i, "payoutAddress"],
  [/min_diff|minDiff/i, "minDiff"],
  [/target_time|targetTimeSec/i, "targetTimeSec"],
  [/stratum[ .]port/i, "stratumPort"],
  [/maxConn\b/i, "maxConn"],
  [/maxMsgPerSec/i, "maxMsgPerSec"],
  [/maxMsgBurst/i, "maxMsgBurst"],
  [/maxDiff/i, "maxDiff"],
  [/retargetTimeSec/i, "retargetTimeSec"],
  [/variancePct/i, "variancePct"],
  [/electricityCost/i, "electricityCost"],
  [/currency symbol/i, "currencySymbol"],
  [/currency code/i, "currencyCode"],
  [/dbMaxSizeMB/i, "dbMaxSizeMB"],
  [/block explorer/i, "blockExplorerURL"],
  [/fallbackPollSec/i, "fallbackPollSec"],
  [/logLevel/i, "logLevel"],
];

export function fieldOfError(message: string): Field | null {
  for (const [pattern, field] of rules) if (pattern.test(message)) return field;
  return null;
}
