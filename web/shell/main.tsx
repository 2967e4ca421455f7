import "./index.css";
import { boot } from "./boot";

void boot();
