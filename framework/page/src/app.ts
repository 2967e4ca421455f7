// The program's identity as the host's manifest states it.
import { invoke } from "./core";

export function getName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}

export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

export function getIdentifier(): Promise<string> {
  return invoke<string>("plugin:app|identifier");
}
