// Checks morvane-sim with an independent ATEM client (atem-connection):
// connects, reads what the simulator reports, then drives programme, preview,
// cut, transition style, rates and an auto transition, and waits for each
// effect to come back as a state update.
//
//   node check_sim.mjs HOST[:PORT]
//
// Prints one line of JSON ({"initial": ..., "final": ...}) and exits 0, or
// prints the failed step on standard error and exits 1.
import { Atem, Enums } from 'atem-connection'

const STEP_TIMEOUT_MS = 5000
const CONNECT_TIMEOUT_MS = 15000

const [host, portText] = (process.argv[2] ?? '127.0.0.1').split(':')
const port = portText ? Number(portText) : 9910

const atem = new Atem({ disableMultithreaded: true })
atem.on('error', (e) => process.stderr.write(`atem-connection error: ${e}\n`))

function fail(message) {
	process.stderr.write(`check_sim: ${message}\n`)
	process.exit(1)
}

function me() {
	return atem.state?.video?.mixEffects?.[0]
}

function snapshot() {
	const s = atem.state
	const m = me()
	const inputs = Object.values(s.inputs ?? {})
		.filter((i) => i && i.internalPortType === Enums.InternalPortType.External && (i.meAvailability & 1) === 1)
		.map((i) => ({ id: i.inputId, name: i.longName, short: i.shortName }))
		.sort((a, b) => a.id - b.id)
	const version = s.info.apiVersion
	return {
		model: s.info.productIdentifier ?? null,
		version: `${version >> 16}.${version & 0xffff}`,
		program: m?.programInput ?? null,
		preview: m?.previewInput ?? null,
		style_code: m?.transitionProperties?.nextStyle ?? null,
		rates: {
			mix: m?.transitionSettings?.mix?.rate ?? null,
			dip: m?.transitionSettings?.dip?.rate ?? null,
			wipe: m?.transitionSettings?.wipe?.rate ?? null,
		},
		in_transition: m?.transitionPosition?.inTransition ?? null,
		inputs,
	}
}

// Resolves once predicate() holds after a state update, rejects after the step timeout.
function waitFor(what, predicate) {
	return new Promise((resolve, reject) => {
		if (predicate()) return resolve()
		const timer = setTimeout(() => {
			atem.off('stateChanged', check)
			reject(new Error(`timed out waiting for ${what}; state now ${JSON.stringify(snapshot())}`))
		}, STEP_TIMEOUT_MS)
		function check() {
			if (!predicate()) return
			clearTimeout(timer)
			atem.off('stateChanged', check)
			resolve()
		}
		atem.on('stateChanged', check)
	})
}

async function step(what, send, predicate) {
	await send()
	await waitFor(what, predicate)
}

async function main() {
	const connected = new Promise((resolve) => atem.once('connected', resolve))
	await atem.connect(host, port)
	await Promise.race([
		connected,
		new Promise((_, reject) =>
			setTimeout(() => reject(new Error(`no connection to ${host}:${port}`)), CONNECT_TIMEOUT_MS),
		),
	])
	const initial = snapshot()
	const ids = initial.inputs.map((i) => i.id)
	if (ids.length < 3) throw new Error(`need at least 3 external inputs, got ${JSON.stringify(ids)}`)
	const [a, b, c] = ids

	await step(`preview ${c}`, () => atem.changePreviewInput(c, 0), () => me().previewInput === c)
	await step(`program ${b}`, () => atem.changeProgramInput(b, 0), () => me().programInput === b)
	await step(
		'cut',
		() => atem.cut(0),
		() => me().programInput === c && me().previewInput === b,
	)
	await step(
		'style dip',
		() => atem.setTransitionStyle({ nextStyle: Enums.TransitionStyle.DIP }, 0),
		() => me().transitionProperties.nextStyle === Enums.TransitionStyle.DIP,
	)
	await step('mix rate 30', () => atem.setMixTransitionSettings({ rate: 30 }, 0), () => me().transitionSettings.mix?.rate === 30)
	await step('dip rate 20', () => atem.setDipTransitionSettings({ rate: 20 }, 0), () => me().transitionSettings.dip?.rate === 20)
	await step(
		'wipe rate 40',
		() => atem.setWipeTransitionSettings({ rate: 40 }, 0),
		() => me().transitionSettings.wipe?.rate === 40,
	)
	await step(
		'style wipe',
		() => atem.setTransitionStyle({ nextStyle: Enums.TransitionStyle.WIPE }, 0),
		() => me().transitionProperties.nextStyle === Enums.TransitionStyle.WIPE,
	)

	// An auto transition: the position runs while in transition, then programme
	// and preview swap. A short rate keeps the check quick.
	await step(`preview ${a}`, () => atem.changePreviewInput(a, 0), () => me().previewInput === a)
	await step('wipe rate 5', () => atem.setWipeTransitionSettings({ rate: 5 }, 0), () => me().transitionSettings.wipe?.rate === 5)
	let sawTransition = false
	const watch = () => {
		if (me().transitionPosition.inTransition) sawTransition = true
	}
	atem.on('stateChanged', watch)
	await step(
		'auto transition',
		() => atem.autoTransition(0),
		() => me().programInput === a && me().previewInput === c && !me().transitionPosition.inTransition,
	)
	atem.off('stateChanged', watch)
	if (!sawTransition) throw new Error('the auto transition never reported being in transition')

	const final = snapshot()
	process.stdout.write(JSON.stringify({ initial, final }) + '\n')
	await atem.disconnect()
	await atem.destroy?.()
}

main().then(
	() => process.exit(0),
	(e) => fail(e?.message ?? String(e)),
)
