// Times atem-connection's connect (connect() called -> 'connected' event) to a
// switcher, repeated; prints one line of JSON with every time in milliseconds.
//
//   node bench_connect.mjs HOST:PORT [COUNT]
import { Atem } from 'atem-connection'
import { performance } from 'node:perf_hooks'

const [host, portText] = (process.argv[2] ?? '127.0.0.1:9910').split(':')
const port = Number(portText ?? 9910)
const count = Number(process.argv[3] ?? 30)

async function once() {
	const atem = new Atem({ disableMultithreaded: true })
	atem.on('error', () => {})
	const connected = new Promise((resolve, reject) => {
		atem.once('connected', resolve)
		setTimeout(() => reject(new Error('no connection within 10 s')), 10000)
	})
	const began = performance.now()
	await atem.connect(host, port)
	await connected
	const took = performance.now() - began
	await atem.disconnect()
	await atem.destroy?.()
	return took
}

const times = []
await once() // warm-up: module loading and JIT
for (let i = 0; i < count; i++) times.push(await once())
process.stdout.write(JSON.stringify({ times }) + '\n')
process.exit(0)
